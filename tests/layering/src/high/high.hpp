#pragma once

#include "low/other.hpp"
