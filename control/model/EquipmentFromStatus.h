#pragma once
// The units that identify themselves in the status pages get their part codes
// written into the equipment record once per connection, so that every rule
// on part codes sees them without the user recording them. Each decision is
// logged under "[[EAS]]".
struct QmcDedicated;

// 1 when an item's text changed; 0 when none did or the status is not usable
// (page 1 body type other than 64 or 65), the record then untouched.
int AutoSetEquipmentByStatus(QmcDedicated& dedicated);
