// libkineshow for C++: owners of the C API's objects that close and free
// them, and failures as exceptions. Header-only; it calls nothing but the C
// API of kineshow.h.
//
//     kineshow::Flic flic = kineshow::Flic::open_path("a.flc");
//     kineshow_frame frame;
//     while (flic.next(&frame)) use(frame.pixels, frame.colors8);
#ifndef KINESHOW_KINESHOW_HPP
#define KINESHOW_KINESHOW_HPP

#include "kineshow.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace kineshow {

// A failure of the C API: its status and kineshow_last_error's text.
class Error : public std::runtime_error {
  public:
    explicit Error(kineshow_status status)
        : std::runtime_error(kineshow_last_error()), status_(status) {}
    kineshow_status status() const noexcept { return status_; }

  private:
    kineshow_status status_;
};

// Throws an Error for a negative status; returns the others.
inline kineshow_status check(kineshow_status status) {
    if (status < 0) throw Error(status);
    return status;
}

inline std::string version() {
    return kineshow_version();
}

// An open flic; moves, and closes it when it goes.
class Flic {
  public:
    static Flic open_path(const std::string &path, const kineshow_limits *limits = nullptr) {
        kineshow_flic *flic = nullptr;
        check(kineshow_open_path(path.c_str(), limits, &flic));
        return Flic(flic);
    }
    // The descriptor stays the caller's.
    static Flic open_fd(int fd, const kineshow_limits *limits = nullptr) {
        kineshow_flic *flic = nullptr;
        check(kineshow_open_fd(fd, limits, &flic));
        return Flic(flic);
    }
    // The bytes are copied.
    static Flic open_memory(const void *bytes, std::size_t size,
                            const kineshow_limits *limits = nullptr) {
        kineshow_flic *flic = nullptr;
        check(kineshow_open_memory(bytes, size, limits, &flic));
        return Flic(flic);
    }

    Flic(Flic &&other) noexcept : flic_(std::exchange(other.flic_, nullptr)) {}
    Flic &operator=(Flic &&other) noexcept {
        if (this != &other) {
            kineshow_close(flic_);
            flic_ = std::exchange(other.flic_, nullptr);
        }
        return *this;
    }
    Flic(const Flic &) = delete;
    Flic &operator=(const Flic &) = delete;
    ~Flic() { kineshow_close(flic_); }

    kineshow_info info() const {
        kineshow_info info{};
        check(kineshow_get_info(flic_, &info));
        return info;
    }
    void set_ring(bool ring) { check(kineshow_set_ring(flic_, ring ? 1 : 0)); }
    // True with *frame filled, false when the frames are over (ends_early()
    // then tells whether the file ended before the header's count).
    bool next(kineshow_frame *frame) {
        const kineshow_status status = check(kineshow_next_frame(flic_, frame));
        ends_early_ = status == KINESHOW_ENDS_EARLY;
        return status == KINESHOW_OK;
    }
    bool ends_early() const noexcept { return ends_early_; }
    void rewind() {
        check(kineshow_rewind(flic_));
        ends_early_ = false;
    }
    void seek(unsigned n, kineshow_frame *frame = nullptr) {
        check(kineshow_seek(flic_, n, frame));
        ends_early_ = false;
    }

    kineshow_flic *get() const noexcept { return flic_; }

  private:
    explicit Flic(kineshow_flic *flic) : flic_(flic) {}
    kineshow_flic *flic_;
    bool ends_early_ = false;
};

// What flicinfo --json --frames tells of the file, as a JSON text.
inline std::string survey_json(const std::string &path) {
    char *json = nullptr;
    std::size_t size = 0;
    check(kineshow_survey_json(path.c_str(), &json, &size));
    std::string text(json, size);
    kineshow_free(json);
    return text;
}

// An encoder; moves, and frees it when it goes.
class Encoder {
  public:
    explicit Encoder(const kineshow_encode_params &params) {
        check(kineshow_encoder_new(&params, &enc_));
    }
    Encoder(Encoder &&other) noexcept : enc_(std::exchange(other.enc_, nullptr)) {}
    Encoder &operator=(Encoder &&other) noexcept {
        if (this != &other) {
            kineshow_encoder_free(enc_);
            enc_ = std::exchange(other.enc_, nullptr);
        }
        return *this;
    }
    Encoder(const Encoder &) = delete;
    Encoder &operator=(const Encoder &) = delete;
    ~Encoder() { kineshow_encoder_free(enc_); }

    void add(const std::uint8_t *pixels, std::size_t stride, const std::uint8_t colors6[768]) {
        check(kineshow_encoder_add(enc_, pixels, stride, colors6));
    }
    void finish(const std::string &path) { check(kineshow_encoder_finish(enc_, path.c_str())); }
    std::vector<std::uint8_t> finish_memory() {
        void *bytes = nullptr;
        std::size_t size = 0;
        check(kineshow_encoder_finish_memory(enc_, &bytes, &size));
        const auto *begin = static_cast<const std::uint8_t *>(bytes);
        std::vector<std::uint8_t> out(begin, begin + size);
        kineshow_free(bytes);
        return out;
    }

    kineshow_encoder *get() const noexcept { return enc_; }

  private:
    kineshow_encoder *enc_ = nullptr;
};

} // namespace kineshow

#endif
