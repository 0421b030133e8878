// The maker's link at the foot of the main dialog: its target and the line's text (the address, one
// blank, the maker's name). Read by the resource script and by the dialog, so defines only.
#pragma once

#define ZARVIK_LINK_URL "http://www.zarvik.example/"
#define ZARVIK_LINK_TEXT ZARVIK_LINK_URL " Zarvik Technology"
