// The fixture's part that differs by system: an assistant that is not registered.
#include "platform/Registry.h"
#include "support/PagesFixture.h"

void PagesFixture::Unregister() {
    platform::registry::SetStoreDirectoryForTesting(Utf16(dir()) + u"/empty-registry");
}
