// A low layer that reaches up: the check must name line 4.
#pragma once

#include "high/high.hpp"
#include "low/other.hpp"
