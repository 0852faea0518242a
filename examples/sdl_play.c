/* sdl_play [--passes N] FLIC: plays a flic in a bare SDL2 window at its
 * own pace, looping through the ring frame; any key or closing the window
 * quits. --passes N stops after N passes through the flic.
 * Build: cc sdl_play.c $(pkg-config --cflags --libs kineshow sdl2) */
#include <kineshow/kineshow.h>

#include <SDL.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Copies the frame into the texture as red, green, blue bytes and shows it. */
static int show(SDL_Renderer *renderer, SDL_Texture *texture, const kineshow_frame *frame) {
    void *to = NULL;
    int pitch = 0;
    if (SDL_LockTexture(texture, NULL, &to, &pitch) != 0) return 0;
    for (int y = 0; y < frame->height; ++y) {
        const uint8_t *row = frame->pixels + (size_t)y * frame->stride;
        uint8_t *out = (uint8_t *)to + (size_t)y * (size_t)pitch;
        for (int x = 0; x < frame->width; ++x)
            memcpy(out + 3 * x, frame->colors8 + 3 * row[x], 3);
    }
    SDL_UnlockTexture(texture);
    SDL_RenderClear(renderer);
    SDL_RenderCopy(renderer, texture, NULL, NULL);
    SDL_RenderPresent(renderer);
    return 1;
}

/* Handles events until the time comes; 0 when the user asked to quit. */
static int wait_until(Uint32 when) {
    for (;;) {
        const Sint32 left = (Sint32)(when - SDL_GetTicks());
        SDL_Event event;
        if (SDL_WaitEventTimeout(&event, left > 0 ? left : 0)) {
            if (event.type == SDL_QUIT || event.type == SDL_KEYDOWN) return 0;
        } else if (left <= 0) {
            return 1;
        }
    }
}

int main(int argc, char **argv) {
    long passes = 0; /* 0: until a key is pressed */
    if (argc == 4 && strcmp(argv[1], "--passes") == 0) {
        passes = strtol(argv[2], NULL, 10);
        argv += 2;
        argc -= 2;
    }
    if (argc != 2 || passes < 0) {
        fprintf(stderr, "usage: sdl_play [--passes N] FLIC\n");
        return 2;
    }
    kineshow_flic *flic = NULL;
    kineshow_info info;
    if (kineshow_open_path(argv[1], NULL, &flic) != KINESHOW_OK ||
        kineshow_get_info(flic, &info) != KINESHOW_OK) {
        fprintf(stderr, "sdl_play: %s: %s\n", argv[1], kineshow_last_error());
        kineshow_close(flic);
        return 1;
    }
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        fprintf(stderr, "sdl_play: %s\n", SDL_GetError());
        kineshow_close(flic);
        return 1;
    }
    SDL_Window *window = SDL_CreateWindow(argv[1], SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                          info.width, info.height, SDL_WINDOW_RESIZABLE);
    SDL_Renderer *renderer = window ? SDL_CreateRenderer(window, -1, 0) : NULL;
    SDL_Texture *texture =
        renderer ? SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING,
                                     info.width, info.height)
                 : NULL;
    int status = texture ? 0 : 1;
    if (texture == NULL) fprintf(stderr, "sdl_play: %s\n", SDL_GetError());
    long done = 0;
    Uint32 next = SDL_GetTicks();
    while (status == 0) {
        kineshow_frame frame;
        kineshow_status got = kineshow_next_frame(flic, &frame);
        if (got == KINESHOW_END || got == KINESHOW_ENDS_EARLY) {
            /* A pass is over. The ring frame showed frame 1 again: go on from
             * frame 2 (a flic of one frame just stays on it). */
            if (passes > 0 && ++done == passes) break;
            if (got == KINESHOW_END && info.frames >= 2)
                got = kineshow_seek(flic, 2, &frame);
            else if ((got = kineshow_rewind(flic)) == KINESHOW_OK)
                got = kineshow_next_frame(flic, &frame);
        }
        if (got != KINESHOW_OK) {
            fprintf(stderr, "sdl_play: %s: %s\n", argv[1], kineshow_last_error());
            status = 1;
            break;
        }
        if (!show(renderer, texture, &frame)) status = 1;
        /* Frame times count from one frame's start to the next. */
        next += (Uint32)(info.frame_ms > 0 ? info.frame_ms : 0);
        if (!wait_until(next)) break;
    }
    if (texture) SDL_DestroyTexture(texture);
    if (renderer) SDL_DestroyRenderer(renderer);
    if (window) SDL_DestroyWindow(window);
    SDL_Quit();
    kineshow_close(flic);
    return status;
}
