// The toolkit's only script: confirmations before a post, async events, message boxes, and the
// trees that load on demand. Scroll positions of trees and the focus stay where they were across
// async updates and posts.
'use strict';
(function () {
  const form = document.getElementById('iwform');
  if (!form) return;
  const formId = form.elements.__form ? form.elements.__form.value : '';
  const stateKey = 'iw-page-state';

  // ---------------------------------------------------------------------------------------------
  // Async events, one at a time in the order they were made. Typing and scrolling only need their
  // last event: a newer one of the same control replaces one still waiting.

  const queue = [];
  let busy = false;
  let leaving = false;
  let idleWaiters = [];

  function eventKey(value) {
    const parts = value.split(':');
    return parts[0] + ':' + parts[1];
  }

  function sendAsync(eventValue, replaceWaiting) {
    if (leaving) return;
    if (replaceWaiting) {
      const waiting = queue.find((e) => e.replaceWaiting && eventKey(e.value) === eventKey(eventValue));
      if (waiting) {
        waiting.value = eventValue;
        return;
      }
    }
    queue.push({ value: eventValue, replaceWaiting });
    if (!busy) pump();
  }

  function whenIdle() {
    return busy ? new Promise((resolve) => idleWaiters.push(resolve)) : Promise.resolve();
  }

  function pump() {
    const next = queue.shift();
    if (!next) {
      busy = false;
      const waiters = idleWaiters;
      idleWaiters = [];
      for (const resolve of waiters) resolve();
      return;
    }
    busy = true;
    syncTreeScrolls();
    const body = new URLSearchParams(new FormData(form));
    body.set('__event', next.value);
    const posted = postedScrolls();
    fetch('/async', {
      method: 'POST',
      credentials: 'same-origin',
      headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
      body,
    })
      .then((response) => response.json())
      .then((answer) => {
        if (answer.reload) {
          leave();
          return;
        }
        applyAnswer(answer, posted);
      })
      .catch(() => leave())
      .finally(() => {
        if (!leaving) pump();
      });
  }

  function leave() {
    leaving = true;
    window.location.assign('/');
  }

  function applyAnswer(answer, posted) {
    form.elements.__seq.value = answer.seq;
    const focused = document.activeElement;
    const focusId = focused && focused !== document.body ? focused.id : '';
    const caret =
      focused instanceof HTMLInputElement && focused.selectionStart !== null
        ? [focused.selectionStart, focused.selectionEnd]
        : null;
    const scrolls = currentScrolls();
    for (const update of answer.updates || []) {
      const element = document.getElementById(update.id);
      if (element) element.outerHTML = update.html;
    }
    restoreScrolls(scrolls, posted);
    if (focusId && document.activeElement !== document.getElementById(focusId)) {
      const element = document.getElementById(focusId);
      if (element) {
        element.focus({ preventScroll: true });
        if (caret && element instanceof HTMLInputElement) element.setSelectionRange(caret[0], caret[1]);
      }
    }
    for (const text of answer.messages || []) showMessage(text);
    if (typeof answer.feedback === 'string') setFeedback(answer.feedback);
    for (const tree of onDemandTrees()) checkWindow(tree);
    form.dispatchEvent(new CustomEvent('iw:updated'));
  }

  // ---------------------------------------------------------------------------------------------
  // Trees. One that loads on demand has its rows in a scrolling box; of those the page holds a
  // window (data-first, data-count of data-rows), and asks for another as the view nears its edge.
  // Its scroll position goes with every post in a hidden field named after the tree.

  const onDemandTrees = () => form.querySelectorAll('.iw-tree-ondemand');
  const plainTrees = () => form.querySelectorAll('.iw-tree:not(.iw-tree-ondemand)');
  const scrollerOf = (tree) =>
    tree.classList.contains('iw-tree-ondemand') ? tree.querySelector('.iw-tree-scroll') : tree;
  const rowsOf = (tree) => tree.querySelector('.iw-tree-rows');
  const scrollFieldOf = (tree) => {
    const rows = rowsOf(tree);
    return rows && rows.querySelector('input[type="hidden"]');
  };

  function syncTreeScrolls() {
    for (const tree of onDemandTrees()) {
      const field = scrollFieldOf(tree);
      if (field) field.value = String(Math.round(scrollerOf(tree).scrollTop));
    }
  }

  function postedScrolls() {
    const posted = {};
    for (const tree of onDemandTrees()) {
      const field = scrollFieldOf(tree);
      if (field) posted[tree.id] = field.value;
    }
    return posted;
  }

  function currentScrolls() {
    const scrolls = {};
    for (const tree of form.querySelectorAll('.iw-tree')) {
      const scroller = scrollerOf(tree);
      if (scroller) scrolls[tree.id] = { scroller, top: scroller.scrollTop, left: scroller.scrollLeft };
    }
    return scrolls;
  }

  // After an update: a box that was replaced gets its position back, unless the server moved it
  // (a new search starts at the top); one that stayed keeps what the user did meanwhile.
  function restoreScrolls(scrolls, posted) {
    for (const tree of form.querySelectorAll('.iw-tree')) {
      const before = scrolls[tree.id];
      const scroller = scrollerOf(tree);
      if (!before || !scroller) continue;
      const rows = rowsOf(tree);
      const sent = posted && posted[tree.id];
      if (rows && sent !== undefined && rows.dataset.scrollTop !== sent) {
        scroller.scrollTop = Number(rows.dataset.scrollTop);
      } else if (scroller !== before.scroller) {
        scroller.scrollTop = before.top;
        scroller.scrollLeft = before.left;
      }
    }
    syncTreeScrolls();
  }

  function checkWindow(tree) {
    const rows = rowsOf(tree);
    if (!rows || !scrollFieldOf(tree)) return; // a tree that takes no events
    const scroller = scrollerOf(tree);
    const height = Number(rows.dataset.rowHeight) || 18;
    const first = Number(rows.dataset.first);
    const end = first + Number(rows.dataset.count);
    const total = Number(rows.dataset.rows);
    const top = Math.floor(scroller.scrollTop / height);
    const bottom = Math.ceil((scroller.scrollTop + scroller.clientHeight) / height);
    const margin = 5;
    if ((first > 0 && top < first + margin) || (end < total && bottom > end - margin)) {
      sendAsync(tree.id + ':scroll', true);
    }
  }

  document.addEventListener(
    'scroll',
    (event) => {
      const scroller = event.target;
      if (!(scroller instanceof Element) || !scroller.classList.contains('iw-tree-scroll')) return;
      const tree = scroller.closest('.iw-tree-ondemand');
      const field = tree && scrollFieldOf(tree);
      if (field) field.value = String(Math.round(scroller.scrollTop));
      if (tree) checkWindow(tree);
    },
    true,
  );

  // What a post leaves for the page that answers it: the focus, and the scroll position of the
  // trees that the server does not know.
  function rememberPage(submitter) {
    const active = document.activeElement;
    const focusId = (submitter && submitter.id) || (active && active !== document.body ? active.id : '');
    const scrolls = {};
    for (const tree of plainTrees()) if (tree.id) scrolls[tree.id] = [tree.scrollTop, tree.scrollLeft];
    try {
      sessionStorage.setItem(stateKey, JSON.stringify({ form: formId, focus: focusId, scrolls }));
    } catch (e) {
      // Storage refused (private mode): the page just starts at the top.
    }
  }

  function restorePage() {
    let state = null;
    try {
      state = JSON.parse(sessionStorage.getItem(stateKey) || 'null');
      sessionStorage.removeItem(stateKey);
    } catch (e) {
      state = null;
    }
    for (const tree of onDemandTrees()) {
      const rows = rowsOf(tree);
      if (rows) scrollerOf(tree).scrollTop = Number(rows.dataset.scrollTop);
    }
    if (!state || state.form !== formId) return;
    for (const tree of plainTrees()) {
      const saved = state.scrolls && state.scrolls[tree.id];
      if (saved) [tree.scrollTop, tree.scrollLeft] = saved;
    }
    const element = state.focus && document.getElementById(state.focus);
    if (element && !form.querySelector('.iw-message')) element.focus({ preventScroll: true });
  }

  // ---------------------------------------------------------------------------------------------
  // Posts

  form.addEventListener('submit', (event) => {
    const submitter = event.submitter;
    if (submitter && submitter.closest('.iw-tree-ondemand')) {
      // Rows of a tree that loads on demand: clicks, expanding and collapsing go async.
      event.preventDefault();
      sendAsync(submitter.value, false);
      return;
    }
    if (busy) {
      // The page token moves on with every answer: wait for the async ones first.
      event.preventDefault();
      whenIdle().then(() => form.requestSubmit(submitter || undefined));
      return;
    }
    const text = submitter && submitter.dataset.confirm;
    if (text && !window.confirm(text)) {
      event.preventDefault();
      return;
    }
    syncTreeScrolls();
    rememberPage(submitter);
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

  form.addEventListener('keydown', (event) => {
    // A tree's search follows the typing; Enter there posts nothing.
    const target = event.target;
    if (event.key === 'Enter' && target instanceof HTMLInputElement && target.closest('.iw-tree-ondemand')) {
      event.preventDefault();
    }
  });

  form.addEventListener('keyup', (event) => {
    const target = event.target;
    if (target instanceof HTMLInputElement && target.dataset.asyncKeyup && event.key !== 'Enter') {
      sendAsync(target.name + ':asynckeyup', true);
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

  // The feedback line: a live region, announced when its text changes. A line that came with the
  // page is written again once the page is up, so that it is announced as well.
  function setFeedback(text) {
    const line = document.getElementById('iw-feedback');
    if (line) line.textContent = text;
  }

  const feedback = document.getElementById('iw-feedback');
  if (feedback && feedback.textContent) {
    const text = feedback.textContent;
    feedback.textContent = '';
    setTimeout(() => setFeedback(text), 50);
  }

  restorePage();
  for (const tree of onDemandTrees()) checkWindow(tree);
})();
