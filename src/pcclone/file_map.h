// Regular files mapped into memory for reading, so that a frame is decoded
// where the file's bytes lie, with no copy.
//
// A file that another program shrinks while it is mapped would end the
// process with SIGBUS at the first read past its new end. A handler for
// that signal puts a page of zeros where the missing page was and notes the
// cut, so that the read goes on; the file layer asks after each read and
// then takes the file as ending where it now ends, as reading it would
// have found. Any other SIGBUS goes on to the handler that was there
// before, or ends the process as it would have.
#pragma once

#include <cstddef>

struct FileMap {
    const unsigned char *bytes = nullptr;
    std::size_t size = 0;
    int slot = -1; // where the handler finds it
};

// Maps size (more than 0) bytes of the open file fd; false when it cannot
// be mapped (the file is then read instead).
bool file_map_open(int fd, std::size_t size, FileMap *map);
// Whether a page of the mapping went missing since it was mapped.
bool file_map_was_cut(const FileMap *map);
void file_map_close(FileMap *map);
