// Anchor of the test support library; its helpers live in headers and in files beside this one.
