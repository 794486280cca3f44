#pragma once

#include <utility>
#include <vector>

// The Chinese table: 94 ids with their texts, in the order of the id list.
const std::vector<std::pair<const char*, const char*>>& cnTable();
