"""Test work on a thread with a small stack, as a host application may give the library."""

import threading

import velt


def on_small_stack(work, stack_size=1 << 20):
    """Runs work() on a thread with the given stack; returns its result or the error's text."""
    outcome = []

    def target():
        try:
            outcome.append(work())
        except velt.ValidationError as error:
            outcome.append(str(error))

    old = threading.stack_size(stack_size)
    try:
        thread = threading.Thread(target=target)
        thread.start()
    finally:
        threading.stack_size(old)
    thread.join()
    return outcome[0]
