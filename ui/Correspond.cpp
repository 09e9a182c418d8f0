#include "ui/Correspond.h"
// placeholder until the correspondence lands
