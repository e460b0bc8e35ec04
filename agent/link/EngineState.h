#pragma once

// Engine state shared by intake, sender and dispatcher; touched on the link thread only.
extern bool receivingImage;
extern int lastSn;
