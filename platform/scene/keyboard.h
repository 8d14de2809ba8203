#pragma once
// Who has the keyboard: the one answer every key consumer of the screens asks (the gizmo's
// nudges, the design screen's Delete and undo keys) before it acts on a key.
//
// Keys are taken while a text field holds the keyboard (an input-method delegate is
// attached, on any screen and in any dialog) or while a modal layer that claims them is on
// screen. No screen answers this for itself: a key typed into a dialog of one screen and a
// key typed into a field of another are the same to every consumer.
//
// UI thread only.

namespace qv {

class Node;

namespace keyboard {

// True while keys belong to a text field or to a modal layer on screen.
bool taken();

// A modal layer claims the keys for as long as it lives; the claim holds while the layer is
// running and shown (it and every parent visible). Releasing an unclaimed node does nothing.
void claim(const Node* modal);
void release(const Node* modal);

}  // namespace keyboard
}  // namespace qv
