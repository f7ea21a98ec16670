#include "config/transfer/ConfigRecordHooks.h"

ConfigRecordHooks &configRecordHooks()
{
    static ConfigRecordHooks hooks;
    return hooks;
}

void ResetConfigRecordHooks()
{
    configRecordHooks() = ConfigRecordHooks{};
}
