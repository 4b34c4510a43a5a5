// Visibility of the host framework's symbols: always exported, so a module built with hidden visibility still reaches them.
#pragma once

#define KOR_HOST_API __attribute__((visibility("default")))
