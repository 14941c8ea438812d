// attacks.cpp: the attack maps of both colours, the king zones, pins and x-rays that the
// piece and king terms read. Not scored yet: the maps stay empty and pins cost nothing.
#include <cstring>

#include "eval.h"

uint16_t attack_map[2][64];

// Clears both attack maps; the king attacks and zones are not marked yet.
void build_king_maps() { std::memset(attack_map, 0, sizeof attack_map); }

// Adds the attacks of a colour's pieces (not marked yet).
void build_piece_map(int) {}

// The penalty of a pinned piece (none yet).
int16_t pin_penalty(int) { return 0; }
