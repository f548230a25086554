/*
 * Holds the process's one application object, built on theApp's first call.
 */
#include "app/CLumoApp.h"

CLumoApp& theApp() {
    static CLumoApp app;
    return app;
}
