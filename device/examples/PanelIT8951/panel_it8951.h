// PanelIT8951: a four-gray area of an IT8951 e-paper, loaded from flash a row at a time in 16-bit
// words.
#ifndef PANEL_IT8951_H
#define PANEL_IT8951_H

#include "luidec.h"

#ifdef __cplusplus
extern "C" {
#endif

// Sends the picture and switches the panel on; LUIDEC_OK when the whole
// picture decoded.
luidec_error panel_it8951_show(void);

#ifdef __cplusplus
}
#endif

#endif
