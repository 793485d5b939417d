// WebView2.h includes this header by its Windows SDK spelling; MinGW ships it in
// lower case only, which a case-sensitive file system does not match.
#include <eventtoken.h>
