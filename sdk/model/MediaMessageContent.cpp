/*
 * Defines dealFile as doing nothing, leaving the file unchanged.
 */
#include "sdk/model/MediaMessageContent.h"

namespace zel {

void MediaMessageContent::dealFile() {}

} // namespace zel
