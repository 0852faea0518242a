/* flic2ppm FLIC [DIR]: writes every frame of one pass through a flic as
 * DIR/frame-NNNN.ppm (DIR defaults to "."), through libkineshow's C API.
 * Build: cc flic2ppm.c $(pkg-config --cflags --libs kineshow) */
#include <kineshow/kineshow.h>

#include <stdio.h>

int main(int argc, char **argv) {
    if (argc < 2 || argc > 3) {
        fprintf(stderr, "usage: flic2ppm FLIC [DIR]\n");
        return 2;
    }
    kineshow_flic *flic = NULL;
    if (kineshow_open_path(argv[1], NULL, &flic) != KINESHOW_OK) {
        fprintf(stderr, "flic2ppm: %s: %s\n", argv[1], kineshow_last_error());
        return 1;
    }
    kineshow_set_ring(flic, 0); /* one pass: the ring frame is frame 1 again */
    kineshow_frame frame;
    kineshow_status status;
    while ((status = kineshow_next_frame(flic, &frame)) == KINESHOW_OK) {
        char name[4096];
        snprintf(name, sizeof name, "%s/frame-%04u.ppm", argc > 2 ? argv[2] : ".", frame.number);
        FILE *out = fopen(name, "wb");
        if (out == NULL) break;
        fprintf(out, "P6\n%d %d\n255\n", frame.width, frame.height);
        for (int y = 0; y < frame.height; ++y)
            for (int x = 0; x < frame.width; ++x)
                fwrite(frame.colors8 + 3 * frame.pixels[y * frame.stride + x], 3, 1, out);
        if (fclose(out) != 0) break;
    }
    const int failed = status < 0 || status == KINESHOW_OK;
    if (failed)
        fprintf(stderr, "flic2ppm: %s: %s\n", argv[1],
                status < 0 ? kineshow_last_error() : "cannot write a frame");
    kineshow_close(flic);
    return failed ? 1 : 0;
}
