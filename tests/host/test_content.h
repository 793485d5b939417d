#pragma once
// The fixed interface build in tests/host/fixtures/content, embedded by tools/embed.

#include "lib/embedded_file.h"

namespace vessamo::test_content {
ContentTable files();
}
