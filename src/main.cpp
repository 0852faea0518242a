// kineshow FILE...: plays flic files.
#include "front_end.h"

int main(int argc, char **argv) {
    front_end_run(argc, argv, stdout);
    return 0;
}
