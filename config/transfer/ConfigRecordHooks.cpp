#include "config/transfer/ConfigRecordHooks.h"

#include "config/transfer/RecordEncoders.h"

ConfigRecordHooks &configRecordHooks()
{
    static ConfigRecordHooks hooks;
    return hooks;
}

void ResetConfigRecordHooks()
{
    // Writes still waiting would call the hooks that go now.
    DropTaken();
    configRecordHooks() = ConfigRecordHooks{};
}
