#include "package/uninstall.h"

// Not built yet: the uninstall reports an internal error until it exists.
ResultCode RunUninstall(int, bool)
{
    return ResultInternalError;
}
