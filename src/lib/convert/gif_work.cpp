// The GIF driver's threads. Decoding and the choices that follow what the
// GIF shows stay on the caller's thread, in order; the coding of each
// rectangle, which depends only on its copy and on what the state does not
// change after frame 1, goes to a thread. Frames are written in order, and
// a thread codes a rectangle as the caller would: the GIF is the same for
// any number of threads.
#include "gif_parts.h"

#include <sched.h>

#include <algorithm>
#include <new>
#include <system_error>

namespace gif_parts {

namespace {

void run_task(const GifState *s, Task *task) {
    try {
        code_rect(s, &task->copy, &task->part);
    } catch (const std::bad_alloc &) {
        task->out_of_memory = true;
    }
    // The copy is not needed any more: its memory goes back at once.
    task->copy.now = Bytes();
    task->copy.was = Bytes();
}

// Codes the first task waiting, with the lock let go meanwhile; held again
// on return.
void run_queued(const GifState *s, Workers *w, std::unique_lock<std::mutex> *hold) {
    Task *task = w->queue.front();
    w->queue.pop_front();
    hold->unlock();
    run_task(s, task);
    hold->lock();
    task->done = true;
    w->finished.notify_all();
}

void worker_loop(const GifState *s, Workers *w) {
    std::unique_lock<std::mutex> hold(w->lock);
    for (;;) {
        w->wake.wait(hold, [w] { return w->stop || !w->queue.empty(); });
        if (w->stop) return;
        run_queued(s, w, &hold);
    }
}

// Waits for the frame's rectangles, coding those still queued on this
// thread meanwhile.
void wait_frame(GifState *s, FrameWork *frame) {
    Workers *w = s->workers.get();
    if (w == nullptr) return;
    std::unique_lock<std::mutex> hold(w->lock);
    for (const std::unique_ptr<Task> &task : frame->tasks) {
        while (!task->done) {
            if (w->queue.empty())
                w->finished.wait(hold);
            else
                run_queued(s, w, &hold);
        }
    }
}

void write_front(GifState *s, long long next_frame) {
    FrameWork *frame = s->frames.front().get();
    wait_frame(s, frame);
    for (const std::unique_ptr<Task> &task : frame->tasks)
        if (task->out_of_memory) throw std::bad_alloc();
    write_frame(s, frame, next_frame);
    s->copy_bytes -= frame->copy_bytes;
    s->frames.pop_front();
}

} // namespace

void start_workers(GifState *s) {
    if (s->jobs <= 1) return;
    s->workers = std::make_unique<Workers>();
    Workers *w = s->workers.get();
    try {
        for (unsigned i = 0; i < s->jobs; ++i)
            w->threads.emplace_back(worker_loop, s, w);
    } catch (const std::system_error &) {
        // The threads there do the work.
    }
    if (w->threads.empty()) s->workers.reset();
}

void stop_workers(GifState *s) {
    Workers *w = s->workers.get();
    if (w == nullptr) return;
    {
        const std::lock_guard<std::mutex> hold(w->lock);
        w->stop = true;
    }
    w->wake.notify_all();
    for (std::thread &thread : w->threads)
        thread.join();
    s->workers.reset();
}

void add_frame(GifState *s, long long first_frame, std::vector<std::unique_ptr<Task>> tasks) {
    auto frame = std::make_unique<FrameWork>();
    frame->first_frame = first_frame;
    for (const std::unique_ptr<Task> &task : tasks)
        frame->copy_bytes += static_cast<long long>(task->copy.now.size() + task->copy.was.size());
    frame->tasks = std::move(tasks);
    s->frames.push_back(std::move(frame));
    FrameWork *added = s->frames.back().get();
    s->copy_bytes += added->copy_bytes;
    if (Workers *w = s->workers.get()) {
        {
            const std::lock_guard<std::mutex> hold(w->lock);
            for (const std::unique_ptr<Task> &task : added->tasks)
                w->queue.push_back(task.get());
        }
        // One thread woken a rectangle: the others sleep on.
        for (std::size_t i = 0; i < added->tasks.size(); ++i)
            w->wake.notify_one();
    } else {
        for (const std::unique_ptr<Task> &task : added->tasks) {
            run_task(s, task.get());
            task->done = true;
        }
    }
    const auto most = static_cast<std::size_t>(s->workers ? FramesPerJob * s->jobs : 1);
    while (s->frames.size() > 1 && (s->frames.size() > most || s->copy_bytes > CopyBudget))
        write_front(s, s->frames[1]->first_frame);
}

void write_all_frames(GifState *s, long long end_frame) {
    while (!s->frames.empty())
        write_front(s, s->frames.size() > 1 ? s->frames[1]->first_frame : end_frame);
}

} // namespace gif_parts

unsigned gif_processor_count() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}
