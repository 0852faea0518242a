// The C API's own: what a kineshow_flic and a kineshow_encoder hold, and
// the way every entry point runs, one at a time, with its failures as
// statuses and texts.
#pragma once

#include "flic.h"
#include "flic_encoder.h"

#include <kineshow/kineshow.h>

#include <string>
#include <vector>

struct kineshow_flic {
    Flic flic;
    Screen screen;
    FlicWalk walk;
    FlicReport report;
    std::string name; // what flic.name points to
    // Whether flic_open succeeded: only then is there a handle to close (a
    // failed open leaves one that is no file of this flic's).
    bool opened;
    // The walk's end once met (KINESHOW_END or KINESHOW_ENDS_EARLY), handed
    // on again until a rewind or a seek; KINESHOW_OK before.
    kineshow_status ended;
    // Set by a rewind: the next frame handed on counts every pixel changed.
    bool all_changed;
    // The colour table of the frame handed on before, to tell whether this
    // one's differs, and the one handed on, widened.
    Color colors_before[ColorCount];
    Uchar colors8[3 * ColorCount];
    // What the frame handed on points to.
    std::vector<kineshow_chunk> chunks;
    std::vector<kineshow_problem> problems;
};

struct kineshow_encoder {
    EncodeParams params;
    bool check;
    bool finished;
    FlicEncoder enc;
    EncodeFrame frame; // the frame being added, kept for its room
};

// Runs body, which returns a status, with the library to itself (the files
// layer keeps its handles in one table): one call at a time, from any
// thread. An exception becomes KINESHOW_NO_MEMORY or KINESHOW_UNSPECIFIED and
// never leaves the library.
template <typename Body> kineshow_status api_run(Body body);

// The status for one of the reader's ErrCode values.
kineshow_status api_status(ErrCode err);
// Records the failure for kineshow_last_error: the status's text, with
// ": detail" when detail is not empty; returns status.
kineshow_status api_fail(kineshow_status status, const std::string &detail = {});
// The same for a reader's failure, with errno's text for an open or read
// that failed.
kineshow_status api_fail_err(ErrCode err);

// The lock behind api_run.
void api_lock();
void api_unlock();

template <typename Body> kineshow_status api_run(Body body) {
    api_lock();
    kineshow_status status;
    try {
        status = body();
    } catch (const std::bad_alloc &) {
        status = api_fail(KINESHOW_NO_MEMORY);
    } catch (...) {
        status = api_fail(KINESHOW_UNSPECIFIED);
    }
    api_unlock();
    return status;
}
