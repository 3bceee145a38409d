#!/usr/bin/env bash
# Typeset maths in headless Chromium (Debian's chromium, driven by playwright-core from
# scripts/setup): a page of accents, braces, operator names, primes, labelled arrows, matrices,
# an array with rules and roots, built by the real pipeline
# (the Quarto stand-in, pandoc, the filter) and served by `vorb preview` with the theme and its
# maths font, measured by maths_browser.mjs, some of it beside KaTeX (from scripts/setup) in the
# same browser. MATHS_SCREENSHOTS=DIR keeps a screenshot of the page.
source "$(dirname "$0")/testlib.sh"

need_node_modules playwright-core katex
export QUARTO_PATH="$VORB_SOURCE_DIR/tools/quarto/quarto"
export TMPDIR="$work/tmp"
mkdir -p "$TMPDIR" "$work/maths"
printf '[project]\nslug = "maths"\ntitle = "Maths"\nkind = "project"\n\n[access]\ntier = "public"\n' \
  >"$work/maths/vorb.toml"
printf 'project:\n  type: website\nformat: vorb-html\n' >"$work/maths/_quarto.yml"
printf 'spread:\n  term: Spread\n  definition: The step $\\sqrt{\\hat{\\mathbf v}_t} + \\delta$, then text.\n' >"$work/maths/glossary.yml"
cat >"$work/maths/index.qmd" <<'QMD'
---
title: Accents
---

Inline: $\overline{z}$, and $C s \log p$.

$$\widetilde{xyz}$$

$$\widehat{abc}$$

$$\widecheck{abc}$$

$$\underbrace{a+b+c}_{n}$$

$$\underbrace{a_1 + a_2 + a_3 + a_4 + a_5 + a_6 + a_7 + a_8 + a_9}_{\text{nine terms}}$$

$$\overbrace{a+b+c}^{m}$$

$$\overrightarrow{AB}$$

$$\overleftarrow{AB}$$

$$\overleftrightarrow{ABC}$$

$$\overrightarrow{x_1 + x_2 + x_3 + x_4 + x_5 + x_6 + x_7 + x_8}$$

$$\overline{x+y}$$

$$\underline{x+y}$$

$$\cancel{x} + \xcancel{y} + \boxed{z} + \rule{2em}{0.1em}$$

$$\utilde{abc}$$

$$\hat{x}\ \check{x}\ \tilde{x}\ \acute{x}\ \grave{x}\ \dot{x}\ \ddot{x}\ \breve{x}\ \bar{x}\ \vec{x}\ \mathring{x}$$

$$\hat{A}\ \check{A}\ \tilde{A}\ \acute{A}\ \grave{A}\ \dot{A}\ \ddot{A}\ \breve{A}\ \bar{A}\ \vec{A}\ \mathring{A}$$

$$\hat{f}\ \check{f}\ \tilde{f}\ \acute{f}\ \grave{f}\ \dot{f}\ \ddot{f}\ \breve{f}\ \bar{f}\ \vec{f}\ \mathring{f}$$

$$\hat{\mathbf{F}}\ \dot{\boldsymbol\theta}\ \tilde{\boldsymbol\mu}\ \vec{v}$$

$$A'' f''$$

$$y(t_0) = y_0, \quad (a+b)^2 = a^2$$

$$\bigl( x \bigr)^2 + \left( \frac{a}{b} \right)^2 + \langle u, v \rangle$$

$$A \xrightarrow{f} B$$

$$A \xrightarrow{\text{a long label}} B$$

$$X \xleftarrow[g]{h} Y$$

$$A \xrightleftharpoons[k_{-2}]{k_2} B$$

$$\ce{Fe^{3+} + 3 OH- -> Fe(OH)3 v}$$

$$\sqrt{\hat{\mathbf v}_t} + \frac{m_t}{\sqrt{\hat{\mathbf v}_t}+\epsilon} + \sqrt{a/b}$$

$$\begin{pmatrix} a & b \\ c & d \end{pmatrix}$$

$$\begin{bmatrix} 1 & 0 \\ 0 & 1 \end{bmatrix}$$

$$\begin{cases} x^2 & x \ge 0 \\ -x & \text{otherwise} \end{cases}$$

$$\begin{array}{c|cc} & x & y \\ \hline a & 1 & 0 \\ b & 0 & 1 \end{array}$$

$$\begin{aligned} a &= b \\ ccc &= d \end{aligned}$$

$$\sqrt{2} + \sqrt{x^2+y^2} + \sqrt[3]{\frac{a}{b}} + \sqrt{\begin{pmatrix} a \\ b \\ c \end{pmatrix}}$$

$$\Biggl( \biggl( \Bigl( \bigl( x \bigr) \Bigr) \biggr) \Biggr)$$

$$\sqrt{x}$$

$$\sqrt[3]{x+y} + \sqrt{y} + \sqrt[n]{a+b}$$

Roots inline: $\sqrt{\hat{\beta}_j} + \sqrt{x_{i,j}^{(k)}} + \sqrt{\bar{X}_n} + \sqrt{\tilde{y}} + \sqrt{y_i^2} + \sqrt{p(1-p)} + \sqrt{y} + \sqrt{x}$.

Roots over an italic f inline: $\sqrt{\ddot{f}} + \sqrt{f^{0}} + \sqrt{\nabla f} + \sqrt{f} + \sqrt{x}$.

Roots whose smallest sign covers their ink inline: $\sqrt{\xi} + \sqrt{g^{i}} + \sqrt{\dot{p}} + \sqrt{\phi^{0}} + \sqrt{j_{2}} + \sqrt{\breve{x}_0} + \sqrt{\dot{\mathbf v}_t} + \sqrt{x}$.

$$\sqrt{\ddot{f}} + \sqrt{f^{0}} + \sqrt{\nabla f} + \sqrt{f} + \sqrt{x}$$

The [spread]{.term} of a cell holds a root in its tooltip.

Roots whose box holds a larger sign than they draw: $\sqrt{x} + \sqrt{A_i^2} + \sqrt{\hat{\mathbf v}_t} + \sqrt{\sqrt{P_j}} + \sqrt[3]{y_i^2} + y$, and alone, $\sqrt{A_i^2}$.

Roots over fractions inline: $\sqrt{\frac{a}{b}}$ and $\sqrt{1-\frac{v^2}{c^2}}$.

$$\sqrt{\hat{\beta}_j} + \sqrt{x_{i,j}^{(k)}} + \sqrt{\bar{X}_n} + \sqrt{\tilde{y}} + \sqrt{y_i^2} + \sqrt{p(1-p)} + \sqrt{y} + \sqrt{x}$$

$$\sqrt{x^2+y^2}$$

$$\frac{s}{\sqrt{n}}$$

$$y_1'$$

$$\int_{-\infty}^{\infty} f(x)\,dx$$

$$\bigl( x \bigr)\bigl( x \bigr) \Bigl( x \Bigr)\Bigl( x \Bigr)$$

$$\biggl( \sum a \biggr)\biggl( \sum b \biggr)$$

$$\bigl\lVert X \bigr\rVert$$

$$\begin{vmatrix} 1 & 2 \\ 3 & 4 \end{vmatrix}$$

$$\begin{vmatrix} 1 & 0 & 0 \\ 0 & 1 & 0 \\ 0 & 0 & 1 \end{vmatrix}$$

$$\begin{Vmatrix} a \\ b \end{Vmatrix}$$

$$\begin{cases} a & 1 \\ b & 2 \\ c & 3 \end{cases}$$

$$\begin{bmatrix} 1 \\ 2 \\ 3 \\ 4 \end{bmatrix}\begin{pmatrix} 1 \\ 2 \\ 3 \\ 4 \end{pmatrix}\begin{bmatrix} 1 \\ 2 \\ 3 \\ 4 \end{bmatrix}$$

$$X_n \stackrel{d}{\to} X$$

$$X_n \overset{\text{a.s.}}{\to} X$$

$$A \stackrel{\text{def}}{=} B, \quad x \overset{!}{=} y$$

$$\textstyle \bigl(\frac{2}{p}\bigr) \left(\frac{\nu}{2}\right)$$

$$\begin{Bmatrix} x \\ y \end{Bmatrix}$$

$$\biggl\langle \sum_{i} a_i \biggr\rangle$$

$$(z)_j + z_j + \lVert A \rVert_F + A_F + \frac{1}{(x)^2 x^2}$$

$$(r)\left[x\right]\psi(r)$$

$$(r)\left[\frac{a}{b}\right]\psi(r)$$

$$\begin{bmatrix} 1 & 2 \\ 3 & 4 \end{bmatrix}\begin{pmatrix} x \\ y \end{pmatrix}$$

$$\begin{vmatrix} \dfrac{a}{b} & \dfrac{c}{d} \\ \dfrac{e}{f} & \dfrac{g}{h} \end{vmatrix}$$

$$\begin{vmatrix} \dfrac{a}{b} & \dfrac{c}{d} \\[6pt] \dfrac{e}{f} & \dfrac{g}{h} \end{vmatrix}$$

$$\begin{cases} a & x > 0 \\ b & x \le 0 \end{cases}$$

$$\begin{cases} a & x > 0 \\[12pt] b & x \le 0 \end{cases}$$

$$\begin{pmatrix} a & c \\ b & d \end{pmatrix}$$

$$\begin{pmatrix} a & c \\[12pt] b & d \end{pmatrix}$$

$$\begin{aligned} a &= c \\ b &= d \end{aligned}$$

$$\begin{aligned} a &= c \\[12pt] b &= d \end{aligned}$$

$$\frac{\frac{a}{b}}{c}$$

$$\begin{pmatrix} \frac{\partial f}{\partial x} & 1 \\ 1 & \frac{\partial g}{\partial y} \end{pmatrix}$$

$$x_{i,j} + y_{s,t}$$

$$f\colon X \to Y$$

$$x\!y + xy + x\negthinspace y$$

$$\tfrac{b-a}{2}$$

$$\begin{cases} \frac{1}{b-a} & x \end{cases}$$

$$\cfrac{1}{2 + \cfrac{1}{3 + \cfrac{1}{x}}}$$

$$\bigl( \begin{smallmatrix} a & b \\ c & d \end{smallmatrix} \bigr)$$

The ratio $\frac{a}{b}$ tends to $\frac{1}{2}$ as the sample grows, and the root $\sqrt{x^2+1}$ stays near
$\frac{\partial f}{\partial x}$ while the sum $\sum_{k=1}^n \frac{1}{k^2}$ is bounded by $\frac{\pi^2}{6}$ for
every $n$ we take, so that $\sqrt[3]{x+y}$ and $\frac{x^2}{y_1}$ meet again, while $\binom{n}{k}$ stays put and
$\frac{\sqrt{n}}{\log n}$ and $\frac{\sqrt n}{b}$ shrink.

$$\binom{n}{k} + \dbinom{2m}{m} + {n \choose k}$$

Spacing: the estimate holds for every sample we draw from the model, so that the bound is sharp up to
constants; $\frac{\sqrt{n}}{\log n}$ then decides how the error of the estimate falls as the
samples grow, and nothing else we measure changes it.

Spacing: the estimate holds for every sample we draw from the model, so that the bound is sharp up to
constants; $\frac{a}{\sqrt{b}}$ then decides how the error of the estimate falls as the samples
grow, and nothing else we measure changes it.

Spacing: the estimate holds for every sample we draw from the model, so that the bound is sharp up to
constants; $\tbinom{n}{2}$ then decides how the error of the estimate falls as the samples grow,
and nothing else we measure changes it.

Spacing: the estimate holds for every sample we draw from the model, so that the bound is sharp up to
constants; $X_n \xrightarrow{d} X$ then decides how the error of the estimate falls as the samples
grow, and nothing else we measure changes it.

Spacing: the estimate holds for every sample we draw from the model, so that the bound is sharp up to
constants; $\binom{n}{k}$ then decides how the error of the estimate falls as the samples grow,
and nothing else we measure changes it.

Spacing: the estimate holds for every sample we draw from the model, so that the bound is sharp up to
constants; $\frac{\sqrt n}{b}$ then decides how the error of the estimate falls as the samples
grow, and nothing else we measure changes it.

Spacing: the estimate holds for every sample we draw from the model, so that the bound is sharp up to
constants; $\bigl(\begin{smallmatrix} a & b \\ c & d \end{smallmatrix}\bigr)$ then decides how
the error of the estimate falls as the samples grow, and nothing else we measure changes it.

Spacing: the estimate holds for every sample we draw from the model, so that the bound is sharp up to
constants; $\sqrt[3]{x+y} + x^{2^k} + \hat{\mathbf x} + \overline{z}$ then decides how the error
of the estimate falls as the samples grow, and nothing else we measure changes it.

Spacing: the estimate holds for every sample we draw from the model, so that the bound is sharp up to
constants; $\sqrt{K_{ij}} + \sqrt{\beta^{2}+k^{2}}$ then decides how the error of the estimate falls
as the samples grow, and nothing else we measure changes it.

Spacing: the estimate holds for every sample we draw from the model, so that the bound is sharp up to
constants; $\ce{H2O <=> H+ + OH-}$ then decides how the error of the estimate falls as the samples
grow, and nothing else we measure changes it.

Spacing: the estimate holds for every sample we draw from the model, so that the bound is sharp up to
constants; $\xrightleftharpoons{k}$ then decides how the error of the estimate falls as the samples
grow, and nothing else we measure changes it.

Spacing: the estimate holds for every sample we draw from the model, so that the bound is sharp up to
constants; $\ce{Na+(aq) + OH-(aq)}$ then decides how the error of the estimate falls as the samples
grow, and nothing else we measure changes it.

Fences in text: the bound $\left( \sum_i a_i^2 \right)\left( \sum_i b_i^2 \right)$ is Cauchy's.

$$\Bigg( \bigg( \Big( \big( x \big) \Big) \bigg) \Bigg)$$

$$a \big/ b \Big/ c$$

$$\hat{A}^{\dagger} + A^{\dagger} + \bar{X}^2 + X^2 + \hat{\mathbf{S}}^2 + \mathbf{S}^2$$

Integrals in text: the flux $\int_M f$ and the circulation $\oint_{\partial M}\omega$ and the area $\iint_D f$ are finite.

$$x = \frac{1}{2} \tag{1}$$

$$a + b \tag*{(A.1)}$$

$$\begin{align} a &= \frac{1}{2} \tag{2} \\ c &= d + e \tag{3} \end{align}$$

$$\cancel{M} + \bcancel{M} + \xcancel{M}$$
QMD

start_preview "$work/maths"
browse_preview "maths measured in the browser" maths_browser.mjs "$base/p/maths/" "$work" \
  "${MATHS_SCREENSHOTS:-}"
finish
