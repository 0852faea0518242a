// The packets of one line, chosen by dynamic programming.
//
// Cost model, in bytes of the chunk (a line's count byte or word is the
// same for every plan and left out):
//   byte-run literal of n pixels (1..128)   1 + n   size byte, the pixels
//   byte-run run of n pixels (1..127)       2       size byte, the colour
//   delta copy of n units (1..127)          2 + n*u skip, size, the pixels
//   delta run of n units (1..128)           2 + u   skip, size, one unit
//   delta empty packet                      2       skip, size 0
// where u is 1 pixel (byte delta) or 2 (word delta). A delta packet's skip
// byte passes over up to 255 unchanged pixels for nothing; a longer gap
// costs an empty packet per 255 pixels, or is covered by a copy or run if
// that is cheaper. Unchanged pixels after the last packet cost nothing.
// Plans are compared by bytes and then by packets, as one number: bytes
// times 2^16 plus the packets' weight. The weight is 1 per packet; when the
// best plan has more packets than the line's count can hold, it is raised
// (a Lagrangian penalty, doubled each time) until the plan fits.
//
// Each table entry is the best over a window of earlier entries; the
// windows slide rightwards, so a queue of increasing minima answers each in
// constant time, and a line costs O(width).
#include "encoder/encoder.h"

#include <algorithm>
#include <cstring>
#include <limits>

const PacketLimits byte_run_limits{1, 0, 128, 127, 255};
const PacketLimits delta_fli_limits{1, 255, 127, 128, 255};
const PacketLimits delta_flc_limits{2, 255, 127, 128, 0};

namespace {

constexpr long long unreachable = std::numeric_limits<long long>::max() / 4;

long long bytes_key(Long bytes) {
    return static_cast<long long>(bytes) << 16;
}

// A sliding-window minimum over entries pushed in increasing index order.
// It lives in the planner's arrays; several share them, each with its own
// slice.
struct MinQueue {
    Long *index;
    long long *value;
    std::size_t head = 0, tail = 0;

    void clear() { head = tail = 0; }
    void push(Long i, long long v) {
        if (v >= unreachable) return;
        while (tail > head && value[tail - 1] >= v)
            --tail;
        index[tail] = i;
        value[tail] = v;
        ++tail;
    }
    void drop_before(Long first) {
        while (head < tail && index[head] < first)
            ++head;
    }
    bool empty() const { return head == tail; }
};

void make_room(LinePlanner *p, Long width, std::size_t queues) {
    const auto n = static_cast<std::size_t>(width) + 1;
    if (p->done.size() < n) {
        p->done.resize(n);
        p->ready.resize(n);
        p->done_from.resize(n);
        p->ready_from.resize(n);
        p->done_kind.resize(n);
    }
    if (p->queue_index.size() < n * queues) {
        p->queue_index.resize(n * queues);
        p->queue_value.resize(n * queues);
    }
}

// The planner's tables as plain arrays, indexed by position in the line.
struct Tables {
    long long *done, *ready;
    Long *done_from, *ready_from;
    PacketKind *done_kind;
};

Tables tables_of(LinePlanner *p) {
    return Tables{p->done.data(), p->ready.data(), p->done_from.data(), p->ready_from.data(),
                  p->done_kind.data()};
}

MinQueue queue_slice(LinePlanner *p, Long width, std::size_t slice) {
    const std::size_t at = (static_cast<std::size_t>(width) + 1) * slice;
    return MinQueue{p->queue_index.data() + at, p->queue_value.data() + at};
}

Long plan_bytes(const std::vector<LinePacket> &packets, const PacketLimits *limits, bool delta) {
    Long bytes = 0;
    for (const LinePacket &k : packets) {
        if (k.kind == PacketKind::Empty) {
            bytes += 2;
        } else if (k.kind == PacketKind::Run) {
            bytes += delta ? 2 + limits->unit : 2;
        } else {
            bytes += delta ? 2 + k.units * limits->unit : 1 + k.units;
        }
    }
    return bytes;
}

// ------------------------------------------------------------ whole lines

void whole_table(LinePlanner *p, const Pixel *line, Long width, const PacketLimits *limits,
                 long long weight) {
    const Tables t = tables_of(p);
    MinQueue literal = queue_slice(p, width, 0);
    MinQueue run = queue_slice(p, width, 1);
    t.done[0] = 0;
    Long run_start = 0;
    for (Long i = 1; i <= width; ++i) {
        const Long k = i - 1;
        if (k > 0 && line[k] != line[k - 1]) {
            run_start = k;
            run.clear();
        }
        literal.push(k, t.done[k] - bytes_key(k));
        literal.drop_before(i - limits->max_copy);
        run.push(k, t.done[k]);
        run.drop_before(std::max(i - limits->max_run, run_start));
        long long best = unreachable;
        if (!literal.empty()) {
            best = literal.value[literal.head] + bytes_key(1 + i) + weight;
            t.done_from[i] = literal.index[literal.head];
            t.done_kind[i] = PacketKind::Copy;
        }
        if (!run.empty() && run.value[run.head] + bytes_key(2) + weight < best) {
            best = run.value[run.head] + bytes_key(2) + weight;
            t.done_from[i] = run.index[run.head];
            t.done_kind[i] = PacketKind::Run;
        }
        t.done[i] = best;
    }
}

void whole_trace(LinePlanner *p, Long width) {
    const Tables t = tables_of(p);
    p->packets.clear();
    for (Long i = width; i > 0;) {
        const Long k = t.done_from[i];
        p->packets.push_back(LinePacket{0, k, i - k, t.done_kind[i]});
        i = k;
    }
    std::reverse(p->packets.begin(), p->packets.end());
}

// ------------------------------------------------------------ delta lines

// done[i]: every change left of i is drawn and a packet ends at i.
// ready[k]: the same, standing at k after a skip, a packet about to start.
// The stretch of a line that its table covers: entries 0 to first are set
// at once (first is 0 or an unchanged start the first skip spans), entries
// first + 1 to limit are worked out one by one.
struct Span {
    Long first;
    Long limit;
    Long kept = 0; // entries 0 to kept are still in the tables, made for this line's start
};

// The start of the pixels that a run ending after x may cover: the pixel
// after the last unit that differs from the unit before it.
Long run_first_at(const Pixel *after, Long x, Long u) {
    for (; x >= u; --x)
        if (after[x] != after[x - u]) return x - u + 1;
    return 0;
}

struct DeltaQueues {
    MinQueue gap;
    MinQueue copy[2];
    MinQueue run[2];
};

// The table over an unchanged start of first pixels (1 to max_skip), as
// the steps below would leave it: every entry is reached by one empty
// packet from 0, every start stands ready at cost 0, and each queue holds
// its latest entry (earlier ones are no better). Returns where runs start.
Long delta_start_unchanged(LinePlanner *p, DeltaQueues *q, const Pixel *after, Long first, Long u,
                           long long weight) {
    const Tables t = tables_of(p);
    const long long empty = bytes_key(2) + weight;
    for (Long i = 1; i <= first; ++i) {
        t.done[i] = empty;
        t.done_from[i] = 0;
        t.done_kind[i] = PacketKind::Empty;
        t.ready[i] = 0;
        t.ready_from[i] = 0;
    }
    q->gap.push(first, empty);
    // The queue of residue r last took k = i - u at step i; a run queue then
    // dropped k if the runs ending at i could not start there.
    for (Long k = first - u; k >= 0 && k > first - 2 * u; --k) {
        q->copy[k % u].push(k, -bytes_key(k));
        if (k >= run_first_at(after, k + u - 1, u)) q->run[k % u].push(k, 0);
    }
    return run_first_at(after, first - 1, u);
}

// The queues as the steps up to entry at of an unchanged start leave
// them. A sliding-window minimum holds what its window holds that is
// smaller than everything after it, so pushing the window again rebuilds
// it; the window of a run queue starts no earlier than its runs may.
Long delta_queues_at(const Tables &t, DeltaQueues *q, const Pixel *after, Long at,
                     const PacketLimits *limits) {
    const Long u = limits->unit;
    q->gap.clear();
    for (Long j = std::max<Long>(0, at - limits->max_skip); j <= at; ++j)
        q->gap.push(j, t.done[j]);
    for (Long last = at - u; last >= 0 && last > at - 2 * u; --last) {
        const Long step = last + u; // the step that pushed this residue last
        MinQueue &c = q->copy[last % u];
        MinQueue &r = q->run[last % u];
        c.clear();
        r.clear();
        const Long copies_from = std::max<Long>(0, step - u * limits->max_copy);
        for (Long k = last - (last - copies_from) / u * u; k <= last; k += u)
            c.push(k, t.ready[k] - bytes_key(k));
        const Long runs_from =
            std::max<Long>({0, step - u * limits->max_run, run_first_at(after, step - 1, u)});
        if (last >= runs_from)
            for (Long k = last - (last - runs_from) / u * u; k <= last; k += u)
                r.push(k, t.ready[k]);
    }
    return run_first_at(after, at - 1, u);
}

// The table's steps, with the unit known to the compiler.
template <Long U>
void delta_steps(const Tables &t, DeltaQueues *q, const Pixel *before, const Pixel *after,
                 const PacketLimits *limits, long long weight, Span span, Long run_first) {
    MinQueue &gap = q->gap;
    const Long copy_reach = U * limits->max_copy;
    const Long run_reach = U * limits->max_run;
    const Long skip_reach = limits->max_skip;
    const long long copy_cost = bytes_key(2) + weight;
    const long long run_cost = bytes_key(2 + U) + weight;
    const long long empty_cost = bytes_key(2) + weight;
    for (Long i = span.first + 1; i <= span.limit; ++i) {
        const Long x = i - 1;
        if (x >= U && after[x] != after[x - U]) run_first = x - U + 1;
        long long best = unreachable;
        const Long k = i - U;
        if (k >= 0) {
            MinQueue &c = q->copy[U == 1 ? 0 : k & 1];
            MinQueue &r = q->run[U == 1 ? 0 : k & 1];
            c.push(k, t.ready[k] - bytes_key(k));
            c.drop_before(i - copy_reach);
            r.push(k, t.ready[k]);
            r.drop_before(std::max(i - run_reach, run_first));
            if (!c.empty()) {
                best = c.value[c.head] + bytes_key(i) + copy_cost;
                t.done_from[i] = c.index[c.head];
                t.done_kind[i] = PacketKind::Copy;
            }
            if (!r.empty() && r.value[r.head] + run_cost < best) {
                best = r.value[r.head] + run_cost;
                t.done_from[i] = r.index[r.head];
                t.done_kind[i] = PacketKind::Run;
            }
        }
        if (before[x] != after[x]) {
            gap.clear(); // no skip passes over a changed pixel
        } else {
            gap.drop_before(i - skip_reach);
            if (!gap.empty() && gap.value[gap.head] + empty_cost < best) {
                best = gap.value[gap.head] + empty_cost;
                t.done_from[i] = gap.index[gap.head];
                t.done_kind[i] = PacketKind::Empty;
            }
        }
        t.done[i] = best;
        gap.push(i, best);
        gap.drop_before(i - skip_reach);
        if (gap.empty()) {
            t.ready[i] = unreachable;
        } else {
            t.ready[i] = gap.value[gap.head];
            t.ready_from[i] = gap.index[gap.head];
        }
    }
}

void delta_table(LinePlanner *p, const Pixel *before, const Pixel *after, Long width,
                 const PacketLimits *limits, long long weight, Span span) {
    const Tables t = tables_of(p);
    const Long u = limits->unit;
    DeltaQueues q{queue_slice(p, width, 0),
                  {queue_slice(p, width, 1), queue_slice(p, width, 2)},
                  {queue_slice(p, width, 3), queue_slice(p, width, 4)}};
    t.done[0] = 0;
    t.ready[0] = 0;
    t.ready_from[0] = 0;
    q.gap.push(0, 0);
    Long run_first = 0; // runs ending at i start no earlier than this
    if (span.kept > 0) {
        span.first = span.kept;
        run_first = delta_queues_at(t, &q, after, span.first, limits);
    } else if (span.first > 0) {
        run_first = delta_start_unchanged(p, &q, after, span.first, u, weight);
    }
    if (u == 1) {
        delta_steps<1>(t, &q, before, after, limits, weight, span, run_first);
    } else {
        delta_steps<2>(t, &q, before, after, limits, weight, span, run_first);
    }
}

void delta_trace(LinePlanner *p, Long end) {
    const Tables t = tables_of(p);
    p->packets.clear();
    for (Long i = end; i > 0;) {
        const Long from = t.done_from[i];
        if (t.done_kind[i] == PacketKind::Empty) {
            p->packets.push_back(LinePacket{i - from, i, 0, PacketKind::Empty});
            i = from;
            continue;
        }
        const Long skipped_from = t.ready_from[from];
        p->packets.push_back(LinePacket{from - skipped_from, from, 0, t.done_kind[i]});
        p->packets.back().units = i - from; // pixels for now; units below
        i = skipped_from;
    }
    std::reverse(p->packets.begin(), p->packets.end());
}

// Where the plan may end: the best packet end at or after the last change;
// -1 when no plan reaches one (a lone pixel that no pair can cover).
Long delta_end(LinePlanner *p, Long last, Long limit) {
    const Tables t = tables_of(p);
    Long end = last;
    for (Long j = last; j <= limit; ++j)
        if (t.done[j] < t.done[end]) end = j;
    return t.done[end] < unreachable ? end : -1;
}

// Runs a table and its trace with rising packet weights until the plan
// fits the line's count.
template <typename Plan>
bool plan_within_count(LinePlanner *p, const PacketLimits *limits, Plan plan) {
    for (long long penalty = 0; penalty <= (1LL << 20); penalty = penalty == 0 ? 1 : penalty * 2) {
        p->fewest_bytes = penalty == 0;
        if (!plan(bytes_key(static_cast<Long>(penalty)) + 1)) return false;
        if (limits->max_packets == 0 || static_cast<Long>(p->packets.size()) <= limits->max_packets)
            return true;
    }
    return false;
}

} // namespace

bool line_plan_whole(LinePlanner *p, const Pixel *line, Long width, const PacketLimits *limits) {
    make_room(p, width, 2);
    p->kept_limits = nullptr; // its tables are not a delta line's
    const bool fits = plan_within_count(p, limits, [&](long long weight) {
        whole_table(p, line, width, limits, weight);
        whole_trace(p, width);
        return true;
    });
    p->bytes = plan_bytes(p->packets, limits, false);
    return fits;
}

namespace {

// Unchanged pixels at the start of the line.
Long unchanged_head(const Pixel *before, const Pixel *after, Long width) {
    Long x = 0;
    for (; x + 8 <= width && std::memcmp(before + x, after + x, 8) == 0; x += 8) {
    }
    while (x < width && before[x] == after[x])
        ++x;
    return x;
}

// The end of the last changed pixel: 0 for an unchanged line.
Long changed_end(const Pixel *before, const Pixel *after, Long width) {
    Long last = width;
    for (; last >= 8 && std::memcmp(before + last - 8, after + last - 8, 8) == 0; last -= 8) {
    }
    while (last > 0 && before[last - 1] == after[last - 1])
        --last;
    return last;
}

// Entries of the tables that hold for this line as they stand: those of an
// unchanged start that the last line shared, when it is longer than the
// first skip spans (a shorter one is set at once).
Long kept_entries(const LinePlanner *p, const Pixel *after, Long head, const PacketLimits *limits,
                  long long weight) {
    if (p->kept_limits != limits || p->kept_weight != weight || head <= limits->max_skip) return 0;
    const Long n = std::min(head, static_cast<Long>(p->kept_start.size()));
    Long same = 0;
    while (same < n && p->kept_start[static_cast<std::size_t>(same)] == after[same])
        ++same;
    return same;
}

void keep_start(LinePlanner *p, const Pixel *after, Long length, const PacketLimits *limits,
                long long weight) {
    p->kept_start.assign(after, after + length);
    p->kept_limits = length > 0 ? limits : nullptr;
    p->kept_weight = weight;
}

bool plan_delta(LinePlanner *p, const Pixel *before, const Pixel *after, Long width,
                const PacketLimits *limits, bool fast) {
    make_room(p, width, 5);
    const Long last = changed_end(before, after, width);
    const Long head = unchanged_head(before, after, width);
    Span span{0, width};
    if (fast) {
        // The plan ends at the first entry of least cost at or after the
        // last change. Its last packet covers that change (a later packet
        // could go), and whatever it covers past it, a run or copy cut
        // back to the unit that holds the change costs no more, with as
        // many packets: so that entry lies within one unit of the change,
        // and no entry depends on those to its right. An unchanged start
        // that the first skip spans is set at once.
        span.limit = std::min<Long>(width, last + limits->unit);
        if (last > 0 && head <= limits->max_skip) span.first = head;
        if (last == 0) span.limit = 0;
    }
    const bool fits = plan_within_count(p, limits, [&](long long weight) {
        span.kept = fast ? kept_entries(p, after, head, limits, weight) : 0;
        delta_table(p, before, after, width, limits, weight, span);
        keep_start(p, after, fast ? std::min(head, span.limit) : 0, limits, weight);
        const Long end = delta_end(p, last, span.limit);
        if (end < 0) return false;
        delta_trace(p, end);
        for (LinePacket &k : p->packets)
            k.units /= limits->unit;
        return true;
    });
    p->bytes = plan_bytes(p->packets, limits, true);
    return fits;
}

} // namespace

bool line_plan_delta(LinePlanner *p, const Pixel *before, const Pixel *after, Long width,
                     const PacketLimits *limits) {
    return plan_delta(p, before, after, width, limits, true);
}

bool line_plan_delta_plain(LinePlanner *p, const Pixel *before, const Pixel *after, Long width,
                           const PacketLimits *limits) {
    return plan_delta(p, before, after, width, limits, false);
}

void line_write_whole(const LinePlanner *p, const Pixel *line, std::vector<Uchar> *out) {
    for (const LinePacket &k : p->packets) {
        if (k.kind == PacketKind::Run) {
            out->push_back(static_cast<Uchar>(k.units));
            out->push_back(line[k.start]);
        } else {
            out->push_back(static_cast<Uchar>(256 - k.units));
            out->insert(out->end(), line + k.start, line + k.start + k.units);
        }
    }
}

void line_write_delta(const LinePlanner *p, const Pixel *after, Long unit,
                      std::vector<Uchar> *out) {
    for (const LinePacket &k : p->packets) {
        out->push_back(static_cast<Uchar>(k.skip));
        if (k.kind == PacketKind::Empty) {
            out->push_back(0);
        } else if (k.kind == PacketKind::Run) {
            out->push_back(static_cast<Uchar>(256 - k.units));
            out->insert(out->end(), after + k.start, after + k.start + unit);
        } else {
            out->push_back(static_cast<Uchar>(k.units));
            out->insert(out->end(), after + k.start, after + k.start + k.units * unit);
        }
    }
}
