// sondscope: the browser of tagged wave files. Usage: sondscope [FOLDER]
#include "frmBrowse.h"

#include <sondrix/startup.h>

int main(int argc, char *argv[]) {
    return sondrix::platform::RunProgram<sondrix::frmBrowse>(argc, argv);
}
