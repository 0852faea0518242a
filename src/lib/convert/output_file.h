// The one way the companion programs write their files. A regular file at
// OUT, or none, is written under a temporary name beside it and renamed over
// it once whole, so that OUT holds either what it held before or the whole
// new file; the temporary is removed on every failure and when SIGINT,
// SIGTERM or SIGHUP ends the run. A FIFO, a character device or a terminal
// at OUT is written straight through. A symlink named as OUT is followed to
// its final target, which is what is replaced (as cp does). OUT that is one
// of the inputs is refused before anything is written.
#pragma once

#include "pcclone.h"

#include <cstdio>
#include <string>
#include <vector>

struct OutputFile {
    std::string name;          // OUT as given, for messages
    std::string target;        // what is replaced: OUT, or the file its symlinks lead to
    std::string temp;          // the temporary beside target, while there is one
    std::FILE *file = nullptr; // where to write
    bool direct = false;       // written straight through: no temporary, no rename
    int slot = -1;             // the temporary's place in the signal handler's table
};

// Opens OUT for writing. With allow_stdout, "-" is standard output. False
// with *error set to "OUT: text" (OUT printable) when it cannot be, and
// "OUT: is the input file" when OUT is the same file as one of inputs ("-"
// among them standing for standard input).
bool output_file_open(OutputFile *out, const char *path, const std::vector<std::string> &inputs,
                      bool allow_stdout, std::string *error);

// Opens a temporary file of the program's own in TMPDIR (or /tmp), named
// after stem, for bytes that must be whole before they go elsewhere. It is
// never put in place: output_file_discard removes it, as a stop by a signal
// does. False with *error set when it cannot be made.
bool output_file_open_spool(OutputFile *out, const char *stem, std::string *error);

// Writes every byte; false (errno set) when the write fails.
bool output_file_write(OutputFile *out, const void *bytes, std::size_t size);

// Ends the writing: the stream is flushed and closed and a temporary is
// renamed over the target. False with *error set to "OUT: text" when any of
// it fails; nothing is then left of the temporary.
bool output_file_commit(OutputFile *out, std::string *error);

// Gives up: the stream is closed and a temporary removed. Safe on a record
// already committed or discarded.
void output_file_discard(OutputFile *out);

// Writes bytes as the file name inside folder, through a temporary in the
// folder renamed over the name: whatever stands at the name (a symlink
// included) is replaced, never followed, and the name never holds a partial
// file. Returns 0, or the errno of what failed.
int output_file_write_in_folder(const std::string &folder, const std::string &name,
                                const std::vector<Uchar> &bytes);

// Whether path and one of inputs are the same file (device and inode; "-"
// standing for standard input). *match is then the input it is.
bool output_file_is_input(const char *path, const std::vector<std::string> &inputs,
                          std::string *match);
