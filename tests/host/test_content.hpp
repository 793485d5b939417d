#pragma once
// The fixed interface build in tests/host/fixtures/content, embedded by tools/embed.

#include "lib/content/embedded_file.hpp"

namespace vessamo::test_content {
ContentTable files();
}
