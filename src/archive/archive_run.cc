#include "archive/archive_run.h"
