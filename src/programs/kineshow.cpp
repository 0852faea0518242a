// kineshow [OPTION]... FILE...: plays flic files.
#include "command_line.h"
#include "front_end.h"

int main(int argc, char **argv) {
    return command_line_finish("kineshow", front_end_main(argc, argv, stdout));
}
