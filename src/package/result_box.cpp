#include "package/result_box.h"

#include "package/product.h"
#include "platform/win32.h"
#include "sys/messages.h"

void ShowResultBox(ResultCode code)
{
    MessageBoxW(nullptr, LoadLocalizedText(code).c_str(), InstanceName, MB_OK | MB_ICONERROR);
}
