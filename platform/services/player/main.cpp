// sondrix-play PATH: plays the wave file to its end and exits; no window, nothing on screen.
#include <sondrix/playback.h>

#include <cstdio>
#include <cstring>

int main(int argc, char **argv) {
    if (argc != 2 || std::strlen(argv[1]) == 0) {
        std::fprintf(stderr, "usage: sondrix-play FILE.wav\n");
        return 2;
    }
    const bool played = sondrix::platform::PlayWaveFile(argv[1], [] { return false; });
    return played ? 0 : 1;
}
