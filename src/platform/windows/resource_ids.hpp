#pragma once
// Resource identifiers shared by vessamo.rc and the code that loads them.

// The program's icon group: the executable's icon in the shell, the window's and the tray's.
#define VESSAMO_ICON_ID 1
