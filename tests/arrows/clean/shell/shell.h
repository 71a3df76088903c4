/*
 * Declares install(), which takes nothing and returns nothing, for its includers.
 */
#pragma once

void install();
