#pragma once
// The body as the pads' default layouts see it: the link in use, the body
// model and the body's program functions. Start-up installs it.
class PadBodyView;

const PadBodyView& ModelPadBodyView();
// Installs ModelPadBodyView() as the pads' view of the body.
void InstallPadBodyView();
