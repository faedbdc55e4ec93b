// travik-desk: the desktop shell of Oxlen.
#include "travik/app/startup.h"

int main(int argc, char** argv) {
    travik::app::run(argc, argv);
}
