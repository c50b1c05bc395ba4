#include "package/install_decision.h"

// Not built yet: the install reports an internal error until it exists.
ResultCode RunInstall(int, int, int, bool)
{
    return ResultInternalError;
}
