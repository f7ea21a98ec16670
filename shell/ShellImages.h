#pragma once
// The pictures of the main window, drawn at run time: the ten toolbar images
// and the queue-on picture (the image list), the program icon and the picture
// shown in the middle of the main window.

#include <QIcon>
#include <QPixmap>

namespace ShellImages {

// Image n of the toolbar's image list, 1 to 11. Images 1 to 9 belong to
// toolbar buttons 1 to 9; image 10 is button 10 while the job queue is on,
// image 11 the same button while it is off. Any other n gives a null pixmap.
QPixmap toolbarImage(int n);

// The program's icon, shared by every window of the program.
QIcon programIcon();

// The picture of the main window's picture area, drawn to the given size.
QPixmap mainPicture(int width, int height);

} // namespace ShellImages
