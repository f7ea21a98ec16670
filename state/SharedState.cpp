/*
 * Copies a site selection into the current-site variables and back again, and returns every
 * program-wide variable to its start value.
 */
#include "state/SharedState.h"

void SetCurrentSite(const SiteSelection &site, bool clearFirmware)
{
    SiteDescription = site.description;
    CurrentSite = site.description;
    SiteNumber = site.number;
    // Built from the number as given: number "7" gives "Site7.mdb".
    SiteDbName = QStringLiteral("Site") + site.number + QStringLiteral(".mdb");
    ProfileDbName = site.profile;
    ConnectionType = site.connectionType;
    CommPortNumber = site.commPort;
    CurrentSiteRow = site.row;
    // Choosing a site clears NoConnection; RefreshCurrentSite puts back its earlier value after
    // this call.
    NoConnection = false;
    if (clearFirmware)
        FirmwareVersion.clear();
}

SiteSelection CurrentSiteSelection()
{
    // SiteDbName and FirmwareVersion are not part of a selection: SetCurrentSite rebuilds the
    // first and clears or keeps the second.
    SiteSelection site;
    site.description = SiteDescription;
    site.number = SiteNumber;
    site.profile = ProfileDbName;
    site.connectionType = ConnectionType;
    site.commPort = CommPortNumber;
    site.row = CurrentSiteRow;
    return site;
}

void ResetSharedState()
{
    // CurrentSite is left empty, not kNotSelected, so ForgetCurrentSiteIfGone and
    // RefreshCurrentSite see no site and return at once.
    CurrentSite.clear(); SiteDescription.clear(); SiteNumber.clear(); SiteDbName.clear();
    ProfileDbName.clear(); ConnectionType.clear(); CommPortNumber = 0; NoConnection = false;
    CurrentSiteRow = 0;
    FirmwareVersion.clear();
    LogonSetMode = LogonDeleteMode = LogonPending = false;
    AckTimeout = 0; CommLogPath.clear(); ReceivedFrame.clear(); ReceivedPayload.clear();
    ReceivedAddress = 0; ReceivedType = 0; OutgoingPayload.clear();
    for (auto &f : RecordFields) f.clear();
    TokenMode = 0; UnitSending = false; ModemLinkUp = false; TransmitAllActive = false;
    LongReceiveTimeout = 0; SConfigSendResult = false;
    JobMode = JobRunning = false; DialBusy = 0;
    ExportCancelled = false;
    DownloadAllTables = 0; DownloadTableKind = 0;
    VClassCount = CardCount = VehicleCount = DriverCount = DepartmentCount = 0;
    FueltypeCount = FuelPosCount = 0;
    ConfigSiteNumber.clear(); ConfigUnitNumber.clear();
    // Drops only this variable's share of the dynaset; it lives on while another holder still has
    // it.
    TransactionRecordset.reset();
    FindCriteria.clear();
    ArchiveCutoff = 0;
    TotalizerCutoff = QDateTime();
    TransViewerMode.clear();
}
