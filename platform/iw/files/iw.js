// The toolkit's only script: confirmations before a post, async events, message boxes.
'use strict';
(function () {
  const form = document.getElementById('iwform');
  if (!form) return;

  let inFlight = null; // the async request on its way, if any
  let again = null; // an async event to send once it is back

  form.addEventListener('submit', (event) => {
    const submitter = event.submitter;
    if (inFlight) {
      // The page token moves on with every answer: wait for the async one first.
      event.preventDefault();
      inFlight.then(() => form.requestSubmit(submitter || undefined));
      return;
    }
    const text = submitter && submitter.dataset.confirm;
    if (text && !window.confirm(text)) {
      event.preventDefault();
      return;
    }
  });

  function showMessage(text) {
    const box = document.createElement('div');
    box.className = 'iw-message';
    box.setAttribute('role', 'alertdialog');
    const p = document.createElement('p');
    p.textContent = text;
    const ok = document.createElement('button');
    ok.type = 'button';
    ok.className = 'iw-message-ok';
    ok.textContent = 'OK';
    box.append(p, ok);
    form.prepend(box);
    ok.focus();
  }

  document.addEventListener('click', (event) => {
    const target = event.target;
    if (target instanceof Element && target.classList.contains('iw-message-ok')) {
      target.closest('.iw-message').remove();
    }
  });

  function sendAsync(eventValue) {
    if (inFlight) {
      again = eventValue;
      return;
    }
    const body = new URLSearchParams(new FormData(form));
    body.set('__event', eventValue);
    inFlight = fetch('/async', {
      method: 'POST',
      credentials: 'same-origin',
      headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
      body,
    })
      .then((response) => response.json())
      .then((answer) => {
        if (answer.reload) {
          window.location.assign('/');
          return;
        }
        form.elements.__seq.value = answer.seq;
        for (const update of answer.updates || []) {
          const element = document.getElementById(update.id);
          if (element) element.outerHTML = update.html;
        }
        for (const text of answer.messages || []) showMessage(text);
      })
      .catch(() => window.location.assign('/'))
      .finally(() => {
        inFlight = null;
        if (again) {
          const next = again;
          again = null;
          sendAsync(next);
        }
      });
  }

  form.addEventListener('keyup', (event) => {
    const target = event.target;
    if (target instanceof HTMLInputElement && target.dataset.asyncKeyup && event.key !== 'Enter') {
      sendAsync(target.name + ':asynckeyup');
    }
  });

  form.addEventListener('change', (event) => {
    const group = event.target instanceof Element && event.target.closest('[data-change-event]');
    if (!group) return;
    const marker = document.createElement('input');
    marker.type = 'hidden';
    marker.name = '__event';
    marker.value = group.dataset.changeEvent;
    form.append(marker);
    form.requestSubmit();
  });
})();
