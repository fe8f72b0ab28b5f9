// voxt --check: a look at a host's system directory that changes nothing,
// for the sysop after a move, an upgrade or a crash.
#ifndef VOXT_APP_CHECK_H
#define VOXT_APP_CHECK_H

#include "platform/platform.h"

namespace voxt {

// Reads INIT.SRV, VOXT585.MSG, VOXT585.PAR, DIRMES.SYS, VOXT.SRV and every
// category directory of the current directory, prints what it finds in
// English on standard output, each problem on a line of its own with its
// fix, and gives 0 when there is none, 1 otherwise. Opens nothing to write,
// takes no lock, sets no stamp.
int check_host(Platform& platform);

}  // namespace voxt

#endif  // VOXT_APP_CHECK_H
