// The editor `sondrix`: tags one wave file, named on the command line.
#include "frmSondrix.h"

#include <sondrix/startup.h>

int main(int argc, char *argv[]) {
    return sondrix::platform::RunProgram<sondrix::frmSondrix>(argc, argv,
                                                              {"sondrix", "org.sondrix.Sondrix"});
}
