// sondrix-tag: shows, sets and clears the tag kept inside wave files.
#include <iostream>

#include "cli.h"

int main(int argc, char **argv) {
    return sondrix::cli::RunCli(argc, argv, std::cout, std::cerr);
}
