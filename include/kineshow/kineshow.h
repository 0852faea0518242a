/* libkineshow: reading, inspecting and writing FLIC animations (.fli, .flc).
 *
 * A flic is opened from a path, a file descriptor or bytes in memory; its
 * header facts come from kineshow_info, and kineshow_next_frame decodes its
 * frames one after the other, each as a picture of 8-bit colour indices and
 * a 256-entry colour table. kineshow_survey_json tells what flicinfo tells
 * of a file, and the encoder turns pictures and colour tables into an FLC or
 * an FLI.
 *
 * Every function that can fail returns a kineshow_status: KINESHOW_OK (0),
 * another value of 0 or more that says how something ended, or a negative
 * error. kineshow_status_text names a status; kineshow_last_error tells
 * what the last failure in the calling thread was about.
 *
 * The functions may be called from several threads; they run one at a time
 * inside the library. One object (a flic, an encoder) is used by one thread
 * at a time. Nothing here writes to standard output or standard error,
 * installs signal handlers or ends the process. */
#ifndef KINESHOW_KINESHOW_H
#define KINESHOW_KINESHOW_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define KINESHOW_API __attribute__((visibility("default")))
#else
#define KINESHOW_API
#endif

#define KINESHOW_VERSION_MAJOR 1
#define KINESHOW_VERSION_MINOR 0
#define KINESHOW_VERSION_PATCH 0
#define KINESHOW_VERSION_STRING "1.0.0"

/* The version of the library that is running, "MAJOR.MINOR.PATCH", which
 * may be newer than the KINESHOW_VERSION_STRING a program was built with. */
KINESHOW_API const char *kineshow_version(void);

/* ------------------------------------------------------------------ status */

typedef enum kineshow_status {
    KINESHOW_OK = 0,
    /* kineshow_next_frame: the last frame was handed on; no more follow. */
    KINESHOW_END = 1,
    /* kineshow_next_frame: the file ends before the frames its header
     * counts (kineshow_info's frames); the frames before were handed on. */
    KINESHOW_ENDS_EARLY = 2,

    KINESHOW_UNSPECIFIED = -1,
    KINESHOW_NO_MEMORY = -2,
    KINESHOW_BAD_FILE = -3,  /* not an FLI or FLC file */
    KINESHOW_BAD_FRAME = -4, /* a frame that cannot be decoded, or no such frame */
    KINESHOW_OPEN = -5,      /* the file cannot be opened (errno tells why) */
    KINESHOW_READ = -6,      /* reading failed (errno tells why) */
    KINESHOW_ABORTED = -10,
    KINESHOW_TOO_LARGE = -11,         /* the file holds more than the limits' max_bytes */
    KINESHOW_CHANGED = -12,           /* the file was cut or rewritten while it was open */
    KINESHOW_PICTURE_TOO_LARGE = -20, /* more pixels than max_pixels, or none */
    KINESHOW_INVALID = -21,           /* an argument the function cannot take */
    KINESHOW_CANNOT_ENCODE = -22,     /* the encoder cannot code these frames */
    KINESHOW_WRITE = -23,             /* writing the output failed */
    KINESHOW_CHECK_FAILED = -24       /* what was written does not decode to the frames */
} kineshow_status;

/* A short English text for a status, such as "not a flic file"; never
 * null, "unknown status" for a value that is not one. */
KINESHOW_API const char *kineshow_status_text(int status);

/* What the last failing call in this thread was about, in one line: the
 * status's text and the detail, such as "cannot open the file: No such file
 * or directory" or "picture too large (40000x40000)". Empty when no call in
 * this thread has failed. Each thread has its own; the text stays valid
 * until the next failing call in the same thread. */
KINESHOW_API const char *kineshow_last_error(void);

/* Frees what the library handed over to be freed (a survey's JSON, a flic
 * encoded into memory). Null is allowed. */
KINESHOW_API void kineshow_free(void *memory);

/* -------------------------------------------------------------- opening */

typedef struct kineshow_flic kineshow_flic;

/* What a flic may take; 0 in a field asks for its default. */
typedef struct kineshow_limits {
    /* The largest picture, width x height, that is decoded. The default is
     * 2^26 (67108864) pixels, which every program of KINESHOW uses too; no
     * larger value is taken. Each side must also fit in 32767. */
    uint64_t max_pixels;
    /* The largest file that is opened, in bytes. By default a regular file
     * may have any size (it is read a part at a time, so its size costs no
     * memory), and what must be held in memory (a pipe read to its end,
     * bytes given to kineshow_open_memory) at most 2^28 (268435456) bytes,
     * which is also the most that is ever held. */
    uint64_t max_bytes;
} kineshow_limits;

/* Opens the flic at path (a regular file, a pipe or a FIFO; "-" is not
 * standard input here). limits may be null for the defaults. *out is the
 * open flic on KINESHOW_OK, null otherwise. A regular file is read as it
 * was at open: a read that finds it changed fails with KINESHOW_CHANGED. */
KINESHOW_API kineshow_status kineshow_open_path(const char *path, const kineshow_limits *limits,
                                                kineshow_flic **out);
/* The same for an open file descriptor, which stays the caller's: it is not
 * closed, and a regular file's offset is not moved (the file is opened again
 * through /proc/self/fd). A pipe or socket is read to its end at open. */
KINESHOW_API kineshow_status kineshow_open_fd(int fd, const kineshow_limits *limits,
                                              kineshow_flic **out);
/* The same for size bytes in memory, which are copied at open: the caller
 * may free them as soon as it returns. */
KINESHOW_API kineshow_status kineshow_open_memory(const void *bytes, size_t size,
                                                  const kineshow_limits *limits,
                                                  kineshow_flic **out);
/* Closes the flic and frees everything it handed on. Null is allowed. */
KINESHOW_API void kineshow_close(kineshow_flic *flic);

/* ----------------------------------------------------------- header facts */

typedef enum kineshow_kind {
    KINESHOW_FLI = 1, /* 320 x 200, the frame time in 1/70 s */
    KINESHOW_FLC = 2  /* any size, the frame time in milliseconds */
} kineshow_kind;

typedef struct kineshow_info {
    int kind;      /* a kineshow_kind */
    uint16_t type; /* the header's magic: 0xAF11 for an FLI, 0xAF12 for an FLC */
    int width;     /* the picture, in pixels */
    int height;
    unsigned frames; /* as the header counts them; a header counting 0 still has frame 1 */
    uint16_t depth;  /* bits per pixel as the header says (8, or 0 in old files) */
    uint16_t flags;
    /* The time per frame exactly as the file asks it: frame_units /
     * units_per_second seconds (70 per second for an FLI, 1000 for an FLC). */
    int32_t frame_units;
    int32_t units_per_second;
    /* What the player waits per frame, in whole milliseconds: an FLI's
     * units times 1000 / 70 as the player works it out (in 32 bits, rounded
     * toward 0), an FLC's milliseconds as they are. A loop of its own keeps
     * the player's pace by waiting this long from one frame's start to the
     * next, the ring frame included. */
    int32_t frame_ms;
    /* The shape of a pixel, aspect_dx wide to aspect_dy tall; 0 when not given. */
    uint16_t aspect_dx;
    uint16_t aspect_dy;
    /* The header's creator and updater fields (serial numbers or program
     * magics) and its creation and update times (MS-DOS times or seconds
     * since 1970, as the program that wrote them chose). */
    uint32_t creator;
    uint32_t created;
    uint32_t updater;
    uint32_t updated;
    /* Where the first and second frames stand in the file (second 0 when
     * the header gives none). */
    int64_t first_frame_offset;
    int64_t second_frame_offset;
    /* 1 when the header's first-frame offset led to no frame and the first
     * frame was found right after the header instead, as some encoders'
     * files need. */
    int first_frame_after_header;
} kineshow_info;

/* Fills *info from the flic's header. */
KINESHOW_API kineshow_status kineshow_get_info(const kineshow_flic *flic, kineshow_info *info);

/* -------------------------------------------------------------- frames */

typedef struct kineshow_chunk {
    uint16_t type;  /* 4 COLOR_256, 7 DELTA_FLC, 11 COLOR_64, 12 DELTA_FLI, 13 BLACK,
                       15 BYTE_RUN, 16 LITERAL, 18 PSTAMP, or another */
    int64_t offset; /* of its header in the file */
    uint32_t size;  /* as its header says */
} kineshow_chunk;

typedef enum kineshow_problem_kind {
    /* Damage: the file is cut short or broken, or cannot be shown as made. */
    KINESHOW_PROBLEM = 0,
    /* An oddity that the format's rules define and every player handles alike. */
    KINESHOW_NOTE = 1
} kineshow_problem_kind;

typedef struct kineshow_problem {
    int kind;         /* a kineshow_problem_kind */
    int64_t offset;   /* where in the file */
    const char *text; /* one line of English */
} kineshow_problem;

/* One frame, as kineshow_next_frame hands it on. Every pointer in it stays
 * valid, and what it points to unchanged, until the next call of
 * kineshow_next_frame, kineshow_rewind or kineshow_seek on the flic, or
 * kineshow_close. */
typedef struct kineshow_frame {
    /* The picture after this frame: height rows of width colour indices,
     * row y starting at pixels + y * stride. */
    const uint8_t *pixels;
    int width;
    int height;
    size_t stride;
    /* The colour table after this frame, 256 entries of red, green, blue:
     * as the file stores it, six bits a component (0 to 63), and widened to
     * eight bits as the VGA showed it (63 becomes 255). */
    const uint8_t *colors6; /* 768 bytes */
    const uint8_t *colors8; /* 768 bytes */
    /* The rectangle of the picture that may differ from the frame handed
     * on before (for the first, from a picture of colour 0), every changed
     * pixel inside it; empty (width 0) when none changed. It can be larger
     * than what changed: its rows are the rows drawn on, its columns those
     * the drawing may have reached. After kineshow_rewind, and after a
     * kineshow_seek that decodes from the start, it is the whole picture. */
    int changed_x;
    int changed_y;
    int changed_width;
    int changed_height;
    int colors_changed; /* 1 when the colour table differs from the one before */
    /* The frame's number, 1 to kineshow_info's frames; the ring frame, which
     * turns the last frame back into the first, is numbered 1 with is_ring
     * set. */
    unsigned number;
    int is_ring;
    /* 1 when the file ends inside this frame: it is drawn as far as it goes. */
    int cut_short;
    /* Where the frame's header stands in the file. */
    int64_t offset;
    /* Its chunks, in file order. */
    const kineshow_chunk *chunks;
    size_t chunk_count;
    /* The problems and notes met in it, in file order. */
    const kineshow_problem *problems;
    size_t problem_count;
} kineshow_frame;

/* Whether the ring frame is handed on after the last frame; 1 (the
 * default) or 0. May be changed at any time; it counts from the next call. */
KINESHOW_API kineshow_status kineshow_set_ring(kineshow_flic *flic, int ring);

/* Decodes the next frame into *frame: frames 1 to N of the header's count
 * (frame 1 alone when it counts none), then, when ring is on and N is not 0,
 * the ring frame. Returns KINESHOW_OK with *frame filled, KINESHOW_END when
 * the pass is over, KINESHOW_ENDS_EARLY when the file ends before frame N,
 * or an error. After END or ENDS_EARLY it keeps returning the same until
 * kineshow_rewind or kineshow_seek. A frame costs the decoding of its own
 * chunks. */
KINESHOW_API kineshow_status kineshow_next_frame(kineshow_flic *flic, kineshow_frame *frame);

/* Back to before frame 1: the picture and colour table to 0, the file at
 * the first frame. The next kineshow_next_frame hands on frame 1. */
KINESHOW_API kineshow_status kineshow_rewind(kineshow_flic *flic);

/* Decodes up to frame n (1 to N) and fills *frame with it (frame may be null).
 * Frames change the picture only by what differs from the frame before, so
 * frame n is reached by decoding from the nearest earlier point: from the
 * frame now shown when n is after it (one frame's decoding for the next
 * one), from frame 1 after the ring frame, else from the start: up to n
 * frames' decoding. The frame filled in holds the chunks and problems of
 * frame n alone, and its changed rectangle spans everything drawn on the way
 * (the whole picture when it decodes from the start).
 * KINESHOW_BAD_FRAME for an n out of range or a file that ends before it. */
KINESHOW_API kineshow_status kineshow_seek(kineshow_flic *flic, unsigned n, kineshow_frame *frame);

/* -------------------------------------------------------------- survey */

/* What flicinfo --json tells of the file at path (its header, each frame
 * with its chunks and changed rectangle, the problems and notes), as one
 * JSON object: UTF-8, no newline after it, *json NUL-terminated and *size
 * (when not null) its length without the NUL. Free *json with
 * kineshow_free. A flic that can be read to its end is KINESHOW_OK, its
 * damage listed in the object. A file that cannot be read to its end, or is
 * not a flic, is an error; *json still holds the object when something of
 * the file could be told (its "error" and "problems" say what), as flicinfo
 * shows it, and is null otherwise (a file that cannot be opened). */
KINESHOW_API kineshow_status kineshow_survey_json(const char *path, char **json, size_t *size);

/* -------------------------------------------------------------- encoder */

typedef struct kineshow_encoder kineshow_encoder;

typedef struct kineshow_encode_params {
    int width; /* 1 to 32767 each, at most 2^26 pixels; an FLI is 320 x 200 */
    int height;
    int32_t speed_ms; /* milliseconds per frame; an FLI stores it in 1/70 s */
    int fli;          /* 1 for an FLI file instead of an FLC */
    /* An FLC's pixel shape, aspect_dx wide to aspect_dy tall, when
     * aspect_given is 1; otherwise the shape of the pixels of the video mode
     * the size was made for. */
    int aspect_given;
    uint16_t aspect_dx;
    uint16_t aspect_dy;
    /* 1 to decode what kineshow_encoder_finish or _finish_memory made and
     * compare every frame with what was added (KINESHOW_CHECK_FAILED when one
     * differs), as flicmake does. */
    int check;
} kineshow_encode_params;

/* Starts a flic. KINESHOW_CANNOT_ENCODE when the params cannot be coded. */
KINESHOW_API kineshow_status kineshow_encoder_new(const kineshow_encode_params *params,
                                                  kineshow_encoder **out);
/* Codes the next frame: height rows of width colour indices, row y at
 * pixels + y * stride, and the frame's colour table, 256 entries of red,
 * green, blue, six bits a component (0 to 63; higher bits are refused with
 * KINESHOW_INVALID). The encoder keeps no pointer to either. */
KINESHOW_API kineshow_status kineshow_encoder_add(kineshow_encoder *enc, const uint8_t *pixels,
                                                  size_t stride, const uint8_t colors6[768]);
/* Codes the ring frame, completes the header and writes the flic to path:
 * under a temporary name beside it renamed over it once whole, so that path
 * holds either what it held before or the whole flic. At least one frame
 * must have been added. The encoder can only be freed afterwards. */
KINESHOW_API kineshow_status kineshow_encoder_finish(kineshow_encoder *enc, const char *path);
/* The same into memory: *bytes (free with kineshow_free) and *size. */
KINESHOW_API kineshow_status kineshow_encoder_finish_memory(kineshow_encoder *enc, void **bytes,
                                                            size_t *size);
/* Frees the encoder. Null is allowed. */
KINESHOW_API void kineshow_encoder_free(kineshow_encoder *enc);

#ifdef __cplusplus
}
#endif

#endif
