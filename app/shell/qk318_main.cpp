#include "process_setup.h"
#include "shell_windows.h"

wxIMPLEMENT_APP_NO_MAIN(CVaranoApp);

int main(int argc, char** argv) {
    PrepareProcess();
    return wxEntry(argc, argv);
}
