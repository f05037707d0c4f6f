#pragma once
// Identifiers shared by the resource script and the window code.

#define LICHUAN_ICON_ID 1
