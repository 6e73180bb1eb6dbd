#include "monitor/inventory/inventory_records.h"

#include "monitor/health/record_text.h"

namespace quillmar::inventory {

using health::RecordText;

QString DateText(const DateTime& date) { return date.ToString(u"MM/dd/yyyy"); }

QString InventoryServer::ToString() const {
    return RecordText(TypeName)
        .Add(u"Name", Name)
        .Add(u"Version", Version)
        .Add(u"Level", Level)
        .Add(u"Update", Update)
        .Add(u"UpdateReference", UpdateReference)
        .Add(u"Edition", Edition)
        .Add(u"Kind", Kind)
        .Add(u"Collation", Collation)
        .Add(u"Clustered", Clustered)
        .Add(u"AlwaysOn", AlwaysOn)
        .Add(u"Cpus", Cpus)
        .Add(u"MemoryMb", MemoryMb)
        .Add(u"Release", Release)
        .Add(u"SupportEnds", SupportEnds ? DateText(*SupportEnds) : QString())
        .Done();
}

QString InventorySetting::ToString() const {
    return RecordText(TypeName).Add(u"Name", Name).Add(u"Value", Value).Done();
}

QString InventoryDatabase::ToString() const {
    return RecordText(TypeName)
        .Add(u"Name", Name)
        .Add(u"State", State)
        .Add(u"RecoveryModel", RecoveryModel)
        .Add(u"CompatibilityLevel", CompatibilityLevel)
        .Add(u"Collation", Collation)
        .Add(u"DataMb", DataMb)
        .Add(u"LogMb", LogMb)
        .Add(u"Owner", Owner)
        .Add(u"CreatedUtc", CreatedUtc)
        .Add(u"ReadOnly", ReadOnly)
        .Add(u"AutoClose", AutoClose)
        .Add(u"AutoShrink", AutoShrink)
        .Add(u"PageVerify", PageVerify)
        .Add(u"Trustworthy", Trustworthy)
        .Done();
}

QString InventoryLogin::ToString() const {
    return RecordText(TypeName)
        .Add(u"Role", Role)
        .Add(u"Login", Login)
        .Add(u"Kind", Kind)
        .Add(u"Disabled", Disabled)
        .Done();
}

QString InventoryFinding::ToString() const {
    return RecordText(TypeName).Add(u"State", State).Add(u"Subject", Subject).Add(u"Message", Message).Done();
}

QString ServerInventory::ToString() const {
    return RecordText(TypeName)
        .Add(u"Target", Target)
        .Add(u"ReadUtc", ReadUtc)
        .Add(u"Server", Server)
        .Add(u"Settings", Settings)
        .Add(u"Databases", Databases)
        .Add(u"Logins", Logins)
        .Add(u"UnpolicedLogins", UnpolicedLogins)
        .Add(u"Findings", Findings)
        .Add(u"DatabasesNote", DatabasesNote)
        .Add(u"PartsNote", PartsNote)
        .Done();
}

} // namespace quillmar::inventory
