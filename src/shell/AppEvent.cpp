/*
 * Gives AppEvent's two event names their values, one definition each.
 */
#include "shell/AppEvent.h"

const char* const AppEvent::kMenuEventName = "APP.EVENT";
const char* const AppEvent::kDropEventName = "APP.EVENT.DROP";
