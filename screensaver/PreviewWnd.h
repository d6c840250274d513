// The preview: the product's picture stretched over a window of another
// program (the preview area of a settings box) until that window goes.
#pragma once

#include <string>

// The preview picture's resource number.
constexpr unsigned kPreviewPictureId = 150;

typedef struct _GdkPixbuf GdkPixbuf;

// A picture carried in the program (RCDATA), decoded; null when it is
// missing or cannot be read. The caller owns the result.
GdkPixbuf* LoadPicture(unsigned id);

// Shows the preview as a child of the X window `parent` and returns when
// the parent (and so the preview) is destroyed. Returns 0; a parent that
// does not exist ends it at once.
int RunPreview(unsigned long parent);
